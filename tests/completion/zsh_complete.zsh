# Completes command lines in an interactive zsh on a pseudo-terminal, with the completion
# functions of FUNCTIONS_DIR before the others, and prints what each completion offered.
#
#   zsh -f zsh_complete.zsh FUNCTIONS_DIR < LINES
#
# For each line read (a command line, the cursor at its end), prints one line: the matches that
# the completion offered, sorted, separated by "|" (empty for none). Each completion is awaited
# for at most 30 seconds; one that does not end by then makes the script fail.
zmodload zsh/zpty zsh/datetime || exit 2
setopt extendedglob
functions_dir=$1

zpty shell zsh -f -i || exit 2
zpty -w shell "PS1=''; fpath=(${(q)functions_dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every match that is added is also printed, marked, on a line of its own; a bound key completes
# the line, marks the end and clears the line.
zpty -w shell 'compadd() { if (( ${@[(I)-[ODA]*]} )); then builtin compadd "$@"; return; fi
  local -a found; builtin compadd -O found "$@"; (( $#found )) && print -rl -- $'"'"'\n'"'"'"<match>"${^found} >/dev/tty
  builtin compadd "$@" }'
zpty -w shell '_kavuno_test_complete() { zle complete-word; print -r -- $'"'"'\n'"'"'"<end>" >/dev/tty; BUFFER=; zle accept-line }
  zle -N _kavuno_test_complete; bindkey "^T" _kavuno_test_complete'

result=0
while IFS= read -r line; do
  zpty -n -w shell "$line"$'\x14'
  deadline=$(( EPOCHREALTIME + 30 ))
  output=
  until [[ $output == *$'\n<end>'[$'\r\n']* ]]; do
    if (( EPOCHREALTIME >= deadline )); then
      print -u2 "no end of the completion of [$line] within 30 s"
      result=1
      break 2
    fi
    if zpty -r -t shell chunk; then
      output+=$chunk
    else
      sleep 0.05
    fi
  done
  output=${output//$'\r'/}
  # The terminal's control sequences out, then the marked lines.
  output=${output//$'\e'\[[0-9;?]#[a-zA-Z]/}
  matches=( ${(f)"$(print -r -- $output | sed -n 's/^<match>//p' | LC_ALL=C sort -u)"} )
  print -r -- ${(j:|:)matches}
done
zpty -d shell
exit $result
