#pragma once
// PHP scripts run inside the server process.

class HTTPRequest;

struct PHPBridge {
    // Starts the engine once per process; a failure leaves PHP scripts answered with 500.
    static void start();
    static void stop();
    // Runs the request's script and sends its output; throws YException when PHP is unavailable.
    static void execute(HTTPRequest& request);
};
