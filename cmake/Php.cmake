# The PHP engine behind content/PHPBridge.cpp: Debian's shared libphp8.2 (built without thread
# safety). Only the bridge sees PHP's headers. `php-config --libs` lists the dependencies of a
# static PHP, which the shared library does not need, so only -lphp8.2 is linked.
find_program(PHP_CONFIG NAMES php-config8.2 php-config REQUIRED)
execute_process(COMMAND ${PHP_CONFIG} --includes OUTPUT_VARIABLE PHP_INCLUDE_FLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${PHP_CONFIG} --prefix OUTPUT_VARIABLE PHP_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(PHP_INCLUDE_FLAGS UNIX_COMMAND "${PHP_INCLUDE_FLAGS}")
find_library(PHP_LIBRARY NAMES php8.2 php HINTS ${PHP_PREFIX}/lib /usr/lib REQUIRED)

file(GLOB PHP_BRIDGE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/content/PHPBridge*.cpp)
set_source_files_properties(${PHP_BRIDGE_SOURCES} PROPERTIES COMPILE_OPTIONS "${PHP_INCLUDE_FLAGS}")
target_link_libraries(zorvane_server PUBLIC ${PHP_LIBRARY})
