#pragma once
// The text of the request view's details pane for one request: its head as the client sent it,
// the answer's header block as sent, and what its PHP script raised.

#include <QString>

#include "events/RequestLog.h"

QString requestDetails(const RequestRecord& record);
