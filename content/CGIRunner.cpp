#include "content/CGIRunner.h"

#include "core/YException.h"

void CGIRunner::run(const char*, HTTPRequest&) { throw YException("The CGI handler is not available yet.", -1); }
