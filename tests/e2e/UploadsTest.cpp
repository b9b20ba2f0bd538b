// Request bodies are read whole before a script starts: uploads that stall hold connections, not
// workers or PHP engines, and each reaches its script whole once it goes on.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/ConsoleProgram.h"
#include "support/TestSupport.h"

namespace {
// Bytes that differ from upload to upload, so that a mix-up shows.
std::string bodyFor(size_t index, size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 31 + index * 7 + i / 251) % 256);
    return body;
}

struct Upload {
    std::unique_ptr<TestClient> client;
    std::string body;
    std::string target;
};
}  // namespace

TEST(Uploads, StalledUploadsHoldNothingAndArriveWhole) {
    TempDirectory root;
    root.write("static.txt", "static");
    root.write("hello.php", "<?php echo 'php';");
    root.write("hello.sh", "printf 'Content-Type: text/plain\\n\\ncgi'\n");
    root.write("sum.php", "<?php echo hash('sha256', file_get_contents('php://input'));");
    root.write("sum.sh", "printf 'Content-Type: text/plain\\n\\n'\n/usr/bin/sha256sum | /usr/bin/cut -c1-64 | /usr/bin/tr -d '\\n'\n");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);

    // Small bodies stay in memory, larger ones go to a file; some come in chunks.
    const size_t sizes[] = {1000, 300000};
    std::vector<Upload> uploads;
    for (size_t i = 0; i < 128; ++i) {
        Upload upload;
        upload.target = i % 2 == 0 ? "/sum.php" : "/sum.sh";
        upload.body = bodyFor(i, sizes[(i / 2) % 2]);
        upload.client = std::make_unique<TestClient>(port);
        bool chunked = i % 8 == 7;
        std::string head = "POST " + upload.target + " HTTP/1.1\r\nHost: h\r\n" +
                           (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                    : "Content-Length: " + std::to_string(upload.body.size()) + "\r\n") +
                           "\r\n";
        if (chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", upload.body.size());
            upload.body = std::string(size) + upload.body + "\r\n0\r\n\r\n";
        }
        upload.client->send(head + upload.body.substr(0, 2));
        uploads.push_back(std::move(upload));
    }
    // With every upload stalled, everything else is answered as usual.
    EXPECT_EQ(responseBody(httpExchange(port, "GET /static.txt HTTP/1.1\r\n\r\n")), "static");
    EXPECT_EQ(responseBody(httpExchange(port, "GET /hello.php HTTP/1.1\r\n\r\n")), "php");
    EXPECT_EQ(responseBody(httpExchange(port, "GET /hello.sh HTTP/1.1\r\n\r\n")), "cgi");
    for (size_t i = 0; i < uploads.size(); ++i) {
        SCOPED_TRACE("upload " + std::to_string(i) + " to " + uploads[i].target);
        Upload& upload = uploads[i];
        upload.client->send(upload.body.substr(2));
        std::string plain = upload.body;
        if (i % 8 == 7) plain = bodyFor(i, sizes[(i / 2) % 2]);
        std::string answer = upload.client->receiveAll();
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
        EXPECT_EQ(responseBody(answer), sha256(plain));
    }
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}

// A body over the upload limit is refused before a byte of it is read and before any script
// starts.
TEST(Uploads, ABodyOverTheLimitGets413AndStartsNothing) {
    TempDirectory root;
    root.write("mark.php", "<?php touch(__DIR__ . '/php.ran');");
    root.write("mark.sh", "/usr/bin/touch \"$SCRIPT_FILENAME.ran\"\nprintf 'Content-Type: text/plain\\n\\n'\n");
    Program program(consoleArguments(root.path()));
    unsigned port = program.waitForPort();
    ASSERT_NE(port, 0u);
    for (const char* target : {"/mark.php", "/mark.sh"}) {
        SCOPED_TRACE(target);
        std::string answer = httpExchange(port, std::string("POST ") + target +
                                                    " HTTP/1.1\r\nHost: h\r\nContent-Length: 67108865\r\n\r\nabc");
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 413 Request Entity Too Large");
    }
    EXPECT_FALSE(std::filesystem::exists(root.file("php.ran")));
    EXPECT_FALSE(std::filesystem::exists(root.file("mark.sh.ran")));
    // The limit itself is taken.
    std::string whole(64u << 20, 'z');
    std::string answer = httpExchange(port, "POST /mark.sh HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                                                std::to_string(whole.size()) + "\r\n\r\n" + whole);
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.errors();
}
