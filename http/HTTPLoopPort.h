#pragma once
// What an event loop lends to work that runs without a thread of its own (a PHP engine answering
// on the connection): it watches a descriptor and calls back on the loop's thread.

class HTTPLoopWatcher {
public:
    // On the loop's thread, when the watched descriptor is readable or has hung up.
    virtual void onReady() = 0;

protected:
    ~HTTPLoopWatcher() = default;
};

class HTTPLoopPort {
public:
    // Safe from any thread. Throws YException when the descriptor cannot be watched.
    virtual void watch(int fd, HTTPLoopWatcher* watcher) = 0;
    virtual void unwatch(int fd) = 0;

protected:
    ~HTTPLoopPort() = default;
};
