# The PHP engine for the engine host (content/PHPEngine*.cpp): Debian's shared libphp8.2, built
# without thread safety. Only those files see PHP's headers; the program links them for the host
# it starts, and the server's own code never calls PHP. `php-config --libs` lists the dependencies
# of a static PHP, which the shared library does not need, so only -lphp8.2 is linked.
find_program(PHP_CONFIG NAMES php-config8.2 php-config REQUIRED)
execute_process(COMMAND ${PHP_CONFIG} --includes OUTPUT_VARIABLE PHP_INCLUDE_FLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${PHP_CONFIG} --prefix OUTPUT_VARIABLE PHP_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(PHP_INCLUDE_FLAGS UNIX_COMMAND "${PHP_INCLUDE_FLAGS}")
find_library(PHP_LIBRARY NAMES php8.2 php HINTS ${PHP_PREFIX}/lib /usr/lib REQUIRED)

add_library(zorvane_php_engine STATIC content/PHPEngine.cpp content/PHPEngineHost.cpp)
target_compile_options(zorvane_php_engine PRIVATE ${PHP_INCLUDE_FLAGS})
target_link_libraries(zorvane_php_engine PUBLIC zorvane_server ${PHP_LIBRARY})
