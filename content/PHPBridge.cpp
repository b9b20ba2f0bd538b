#include "content/PHPBridge.h"

#include "core/YException.h"

void PHPBridge::start() {}
void PHPBridge::stop() {}
void PHPBridge::execute(HTTPRequest&) { throw YException("The PHP handler is not available yet.", -1); }
