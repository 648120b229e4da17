# Extracts the message ids of the program's sources into a catalog template, the file that
# translations start from and are kept in step with.
#
#   cmake -DXGETTEXT=xgettext -DSOURCE_DIR=<project> -DOUTPUT=<file.pot> [-DVERSION=<version>] -P extract.cmake
#
# A message id is a string literal passed to _(). The ids hold named placeholders such as
# "%(file)s"; each entry with one is marked python-format, the notation of those placeholders, so
# that msgfmt --check verifies that a translation keeps every one of them.

foreach(variable XGETTEXT SOURCE_DIR OUTPUT)
  if(NOT ${variable})
    message(FATAL_ERROR "extract.cmake needs -D${variable}=...")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
list(SORT sources)
set(raw ${OUTPUT}.xgettext)
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --keyword=_ --from-code=UTF-8 --no-wrap --add-location=file
          --package-name=KaVuNo --package-version=${VERSION} --msgid-bugs-address=
          --output=${raw} ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
# xgettext warns about the missing bug-report address on every run; only a failure is news.
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${result}):\n${errors}")
endif()

file(READ ${raw} template)
file(REMOVE ${raw})
string(REPLACE "# SOME DESCRIPTIVE TITLE." "# Messages of KaVuNo, the console internet radio." template "${template}")
string(REGEX REPLACE "\n(msgid \"[^\n]*%\\([A-Za-z0-9_]+\\)s[^\n]*\")\n" "\n#, python-format\n\\1\n" template "${template}")
file(WRITE ${OUTPUT} "${template}")
