// SPDX-License-Identifier: GPL-3.0-or-later
// pipwhirl-scoreserver: entry point, options and signals.
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "ScoreServer.h"
#include "foundation/Log.h"

// Parses the options, prepares signals and descriptors, builds the verifier, then serves until a
// stop signal arrives; any start-up failure logs its error and exits with 1.
int main(int argc, char** argv) {
    scoreserver::Options options;
    bool quiet = false;
    bool verbose = false;
    CLI::App app{"pipwhirl-scoreserver: the online score service for Pipwhirl (HTTP, SQLite or PostgreSQL)."};
    app.set_version_flag("--version", std::string("pipwhirl-scoreserver ") + PIPWHIRL_VERSION);
    app.add_option("--bind", options.bind, "Address to listen on")->capture_default_str();
    app.add_option("--port", options.port, "TCP port (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    app.add_option("--db", options.db, "SQLite database file, or postgresql://user@host/dbname to share a PostgreSQL database")->capture_default_str();
    app.add_option("--latest-version", options.latest_version,
                   "Newest program version; /isuptodate.php answers N below it (0: always Y)");
    app.add_option("--threads", options.http.threads, "HTTP threads (slow clients do not hold them)")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    app.add_option("--max-per-address", options.http.max_per_address,
                   "Connections one client address may hold open (0: no cap)")
        ->capture_default_str();
    app.add_option("--trusted-proxy", options.http.trusted_proxies,
                   "Address of a reverse proxy whose X-Forwarded-For names the client (repeatable)");
    // The option takes seconds while Options keeps milliseconds. The default shown is derived from
    // the millisecond default, and the value is converted back after parsing, e.g. 2.5 gives 2500.
    double dbTimeout = options.database_timeout_ms / 1000.0;
    app.add_option("--db-timeout", dbTimeout,
                   "Seconds a PostgreSQL server may take to connect or to answer a statement (then 503)")
        ->check(CLI::Range(0.1, 600.0))
        ->capture_default_str();
    app.add_flag("--require-replays", options.require_replays,
                 "Refuse scores sent without their game (the tables then hold verified games only)");
    app.add_option("--verify-threads", options.verify_threads,
                   "Workers that play submitted games again (0: one per processor)")
        ->check(CLI::Range(0, 256))
        ->capture_default_str();
    app.add_option("--verify-queue", options.verify_queue, "Submitted games that may wait for a worker (then 503)")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_flag("--quiet", quiet, "No request log on stderr");
    app.add_flag("--verbose", verbose, "Tell on stderr how the server is set up");
    CLI11_PARSE(app, argc, argv);
    // Lowers the log threshold so the Info line describing the setup is printed.
    if (verbose) KW::SetLogLevel(KW::LogLevel_Info);
    options.log = !quiet;
    options.database_timeout_ms = int(dbTimeout * 1000.0);

    // Signals are taken by one thread of our own, so the server stops
    // cleanly (the workers finish their requests, the database is closed).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Blocked before any other thread starts, because new threads inherit this mask; the signals
    // then stay pending until the waiter's sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor: take all the system grants.
    rlimit files;
    // The soft limit is raised to the hard limit; if either call fails, the server runs with the
    // limit it has.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // The verifier (the flight's rules, which play submitted games again)
    // goes down last, after the server.
    struct VerifierDown {
        scoreserver::Options& options;
        // Declared before the server, this guard is destroyed after it, and it also releases the
        // verifier on each early return.
        ~VerifierDown() { options.verifier.reset(); }
    } verifierDown{options};
    std::string error;
    options.verifier = scoreserver::MakeFlightVerifier(error);
    if (!options.verifier) {
        KW::LogError("%s", error.c_str());
        return 1;
    }
    scoreserver::ScoreServer server(options);
    // Start gives the port actually listened on, which matters with --port 0, or a negative value
    // with the error filled in.
    int port = server.Start(error);
    if (port < 0) {
        KW::LogError("%s", error.c_str());
        return 1;
    }
    // A PostgreSQL address may hold a password: only the kind is told.
    const bool postgres = options.db.rfind("postgres", 0) == 0;
    KW::LogInfo("scores in %s%s%s; %d HTTP threads; replays verified by %d threads (0: one per processor), "
                "%d waiting at most",
                postgres ? "a PostgreSQL database" : "the SQLite database '", postgres ? "" : options.db.c_str(),
                postgres ? "" : "'", int(options.http.threads), int(options.verify_threads), int(options.verify_queue));
    KW::LogNotice("listening on http://%s:%d/tallyhall.php", options.bind.c_str(), port);

    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    // Serves on this thread until the server ends.
    server.Run();
    // Wakes the waiter if the server ended on its own.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter must be joined before it is destroyed, or std::thread would end the program.
    waiter.join();
    return 0;
}
