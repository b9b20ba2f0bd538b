/*
 * Turns the exception being handled into an error page. The bare rethrow inside try lets ordinary
 * catch clauses choose the status. Client faults go to the client error log and server faults to
 * the event log.
 */
#include "http/HTTPFailure.h"

#include "events/ClientErrorLog.h"
#include "events/ServerEvents.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

void answerFailure(HTTPRequest& request, HTTPResponse& response, std::chrono::milliseconds timeout) {
    try {
        // Rethrows the active exception; called with none in flight, the program terminates. An
        // exception that matches no clause below leaves the function.
        throw;
    } catch (const HTTPURITooLongException& e) {
        logClientError(e.toString().c_str());
        response.sendError(HTTPStatus::REQUEST_URI_TOO_LONG, e.toString().c_str(), HTTPResponse::OnSocketError::IGNORE);
    } catch (const HTTPEntityTooLargeException& e) {
        logClientError(e.toString().c_str());
        response.sendError(HTTPStatus::REQUEST_ENTITY_TOO_LARGE, e.toString().c_str(), HTTPResponse::OnSocketError::IGNORE);
    } catch (const HTTPHeaderException& e) {
        logClientError(e.toString().c_str());
        // A HEAD request refused after its request line was read still gets no page body.
        response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
        response.sendError(HTTPStatus::BAD_REQUEST, e.toString().c_str(), HTTPResponse::OnSocketError::IGNORE);
    } catch (const YSocketException& e) {
        if (e.getCode() != YSocketException::RECEIVE_TIMEOUT) return;
        // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 1000 ms gives 1.
        auto seconds = static_cast<unsigned>((timeout.count() + 999) / 1000);
        response.sendError(HTTPStatus::REQUEST_TIMEOUT, YFormattedString("Max. %u Seconds", seconds).c_str(), HTTPResponse::OnSocketError::IGNORE);
    } catch (const YException& e) {
        logException(e);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.toString().c_str(), HTTPResponse::OnSocketError::IGNORE);
    } catch (const std::exception& e) {
        logMessage(e.what(), -1);
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.what(), HTTPResponse::OnSocketError::IGNORE);
    }
}
