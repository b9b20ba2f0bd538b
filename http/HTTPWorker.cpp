#include "http/HTTPWorker.h"

#include "content/RequestDispatcher.h"
#include "content/SiteTables.h"
#include "events/ClientErrorLog.h"
#include "events/ServerEvents.h"
#include "http/HTTPRequestReader.h"
#include "http/HTTPResponse.h"

// The listener clears stopRequested and busy before it starts this thread, and may hand over a
// connection while the tables load: busy is cleared only after a connection has been served, so
// that such a hand-off is never overwritten by a second one.
void HTTPWorker::run() {
    SiteTables tables;
    tables.load(settings.documentPath, configDirectory.c_str());
    for (;;) {
        if (stopRequested) break;
        wakeup.wait(-1);
        if (stopRequested) break;
        busy = true;
        serve(tables);
        busy = false;
        if (idleNotice && idleNotice->listenerWaiting) idleNotice->freed.signal();
    }
    connection.close();
}

void HTTPWorker::fillAddresses(HTTPRequest& request) {
    request.remoteAddress = connection.getPeerName();
    request.remoteAddr = request.remoteAddress.getIpAddressStr();
    request.remotePort = YFormattedString("%u", request.remoteAddress.getPort());
    request.localAddress = connection.getLocalName();
    request.serverAddr = request.localAddress.getIpAddressStr();
    request.serverPort = YFormattedString("%u", request.localAddress.getPort());
    // The name lookup reads system files; the local address rarely changes, so ask once.
    if (!(request.serverAddr == cachedLocalAddress)) {
        cachedLocalAddress = request.serverAddr;
        cachedLocalHostname = request.localAddress.getHostname();
    }
    request.serverHost = cachedLocalHostname;
    request.documentRoot = settings.documentPath;
}

void HTTPWorker::serve(SiteTables& tables) {
    HTTPResponse response(connection);
    HTTPRequest request(response);
    try {
        fillAddresses(request);
        if (isLogged(2)) logMessage(YFormattedString("Client connected: %s", request.remoteAddr.c_str()).c_str(), 2);
        std::vector<YString> head = HTTPRequestReader::readHead(connection, headTimeout);
        HTTPRequestReader::parse(head, request);
        response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
        RequestDispatcher::dispatch(request, tables);
    } catch (const HTTPURITooLongException& e) {
        logClientError(e.toString().c_str());
        response.sendError(HTTPStatus::REQUEST_URI_TOO_LONG, e.toString().c_str(), true);
    } catch (const HTTPHeaderException& e) {
        logClientError(e.toString().c_str());
        // A HEAD request refused after its request line was read still gets no page body.
        response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
        response.sendError(HTTPStatus::BAD_REQUEST, e.toString().c_str(), true);
    } catch (const YSocketException& e) {
        if (e.getCode() == YSocketException::RECEIVE_TIMEOUT) {
            auto seconds = static_cast<unsigned>((headTimeout.count() + 999) / 1000);
            response.sendError(HTTPStatus::REQUEST_TIMEOUT, YFormattedString("Max. %u Seconds", seconds).c_str(), true);
        }
    } catch (const YException& e) {
        logException(e);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.toString().c_str(), true);
    } catch (const std::exception& e) {
        logMessage(e.what(), -1);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.what(), true);
    }
    connection.close();
}
