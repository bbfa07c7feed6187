# Writes paco's manual page from its own --help: the program's help, then one
# section with the help of each subcommand, compressed for installation.
#   cmake -DPACO=<paco> -DHELP2MAN=<help2man> -DGZIP=<gzip> -DOUTPUT=<paco.1.gz> -P make_man_page.cmake
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
set(include_file "${out_dir}/paco.h2m")
set(sections "[COMMANDS]\n")
foreach(command IN ITEMS list extract import)
  execute_process(COMMAND "${PACO}" ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "paco ${command} --help failed")
  endif()
  # Lines starting with a dot or a quote would be taken as roff requests.
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  string(APPEND sections ".SS \"paco ${command}\"\n.nf\n${help}.fi\n")
endforeach()
# The README's session, by hand: help2man cannot know it.
file(READ "${CMAKE_CURRENT_LIST_DIR}/paco_examples.h2m" examples)
file(WRITE "${include_file}" "${sections}${examples}")
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
# help2man runs the program through a shell, unquoted: it is started from
# its own folder by a name without blanks, whatever the build folder's path.
get_filename_component(paco_dir "${PACO}" DIRECTORY)
get_filename_component(paco_name "${PACO}" NAME)
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
                        --name "list, extract and re-import the images of PACO packages"
                        --include "${include_file}" --output "${page}" "./${paco_name}"
                WORKING_DIRECTORY "${paco_dir}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
