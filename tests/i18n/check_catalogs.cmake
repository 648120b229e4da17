# Checks the translations in po/ against the sources:
#   - po/kavuno.pot holds exactly the message ids that the sources pass to _();
#   - every po/<language>.po translates each of them, none fuzzy, and passes msgfmt --check;
#   - its header names the language of its file name and the UTF-8 its text is in;
#   - every entry with a named placeholder is marked python-format, so that msgfmt --check
#     verifies that its translation keeps the placeholders.
#
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch dir> -DXGETTEXT=... -DMSGFMT=... -DMSGCMP=...
#         -P check_catalogs.cmake

foreach(variable SOURCE_DIR WORK_DIR XGETTEXT MSGFMT MSGCMP)
  if(NOT ${variable})
    message(FATAL_ERROR "check_catalogs.cmake needs -D${variable}=...")
  endif()
endforeach()

# Runs a command; on failure reports `what` with the command's output.
function(check what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "${what}:\n${output}")
    set(failed TRUE PARENT_SCOPE)
  endif()
endfunction()

# Every entry of a PO file whose msgid has a "%(name)s" must carry the python-format flag.
function(check_format_flags po_file)
  file(READ ${po_file} text)
  string(REGEX MATCHALL "(#[^\n]*\n)*msgid \"[^\n]*%\\([A-Za-z0-9_]+\\)s[^\n]*\"\n" entries "${text}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "#,[^\n]*python-format")
      message(SEND_ERROR "${po_file}: not marked python-format:\n${entry}")
      set(failed TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The header of po/<language>.po says "Language: <language>" and "charset=UTF-8".
function(check_header po_file language)
  file(READ ${po_file} text)
  foreach(field "Language: ${language}" "Content-Type: text/plain; charset=UTF-8")
    string(FIND "${text}" "\n\"${field}\\n\"\n" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${po_file}: the header lacks the line \"${field}\\n\"")
      set(failed TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(extracted ${WORK_DIR}/extracted.pot)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DXGETTEXT=${XGETTEXT} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT=${extracted}
          -P ${SOURCE_DIR}/po/extract.cmake
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "extracting the message ids failed")
endif()

set(failed FALSE)
set(template ${SOURCE_DIR}/po/kavuno.pot)
check("po/kavuno.pot lacks message ids of the sources; rebuild it with the kavuno_pot target"
      ${MSGCMP} --use-untranslated ${template} ${extracted})
check("po/kavuno.pot holds message ids the sources no longer use; rebuild it with the kavuno_pot target"
      ${MSGCMP} --use-untranslated ${extracted} ${template})
check_format_flags(${template})

file(GLOB po_files ${SOURCE_DIR}/po/*.po)
if(NOT po_files)
  message(SEND_ERROR "no translations in po/")
  set(failed TRUE)
endif()
foreach(po_file IN LISTS po_files)
  get_filename_component(name ${po_file} NAME)
  # Without --use-untranslated and --use-fuzzy, an untranslated or fuzzy entry counts as missing.
  check("po/${name} does not translate every message id of the sources" ${MSGCMP} ${po_file} ${extracted})
  check("po/${name} holds message ids the sources do not use" ${MSGCMP} --use-untranslated ${extracted} ${po_file})
  check("po/${name} fails msgfmt --check" ${MSGFMT} --check --output-file=${WORK_DIR}/${name}.mo ${po_file})
  check_format_flags(${po_file})
  get_filename_component(language ${po_file} NAME_WE)
  check_header(${po_file} ${language})
endforeach()

if(failed)
  message(FATAL_ERROR "The translations are not in step with the sources.")
endif()
