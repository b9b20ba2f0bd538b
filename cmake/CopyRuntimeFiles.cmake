# Copies the shipped tables and the sample site beside the program. The settings file is
# copied only when none is there: the program rewrites it and a rebuild must not undo that.
file(GLOB shipped "${SOURCE}/cfg/*")
foreach(path ${shipped})
  get_filename_component(name "${path}" NAME)
  if(name STREQUAL "init.txt" AND EXISTS "${TARGET}/cfg/init.txt")
    continue()
  endif()
  if(IS_DIRECTORY "${path}")
    file(COPY "${path}" DESTINATION "${TARGET}/cfg")
  else()
    configure_file("${path}" "${TARGET}/cfg/${name}" COPYONLY)
  endif()
endforeach()
file(COPY "${SOURCE}/www" DESTINATION "${TARGET}")
# PHP keeps its session files here (session.save_path in cfg/php.ini).
file(MAKE_DIRECTORY "${TARGET}/tmp/sessions")
