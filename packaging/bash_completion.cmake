# Writes the bash completion of a command-line tool from its --help text: the options it names
# (--word) and the commands its usage lines give after the tool's name.
#   cmake -DTOOL=path -DNAME=name -DOUTPUT=file -P bash_completion.cmake
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help ERROR_VARIABLE help_errors RESULT_VARIABLE status)
string(APPEND help "${help_errors}")
string(REGEX MATCHALL "--[a-z][a-z0-9-]*" options "${help}")
string(REGEX MATCHALL "${NAME} [a-z][a-z-]+" usages "${help}")
set(commands)
foreach(usage ${usages})
  string(REPLACE "${NAME} " "" command "${usage}")
  list(APPEND commands ${command})
endforeach()
set(words ${commands} ${options})
list(REMOVE_DUPLICATES words)
list(SORT words)
string(JOIN " " word_list ${words})
string(REPLACE "-" "_" function_name "_${NAME}")
file(WRITE ${OUTPUT} "# bash completion of ${NAME}: its commands and options; other words complete as file names.
${function_name}() {
  local current=\${COMP_WORDS[COMP_CWORD]}
  if [[ \$current == -* || \$COMP_CWORD -eq 1 ]]; then
    COMPREPLY=(\$(compgen -W \"${word_list}\" -- \"\$current\"))
  fi
}
complete -o default -F ${function_name} ${NAME}
")
