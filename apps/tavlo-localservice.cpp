// tavlo-localservice: runs the local stand-in of the Tavlo photo service until Ctrl-C or SIGTERM.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "devservice/localService.h"

namespace {

// Tries $XDG_DATA_HOME/tavlo-localservice first, then $HOME/.local/share/tavlo-localservice, then
// a directory relative to the working directory. A variable that is set but empty counts as unset,
// so XDG_DATA_HOME="" with HOME=/home/u gives /home/u/.local/share/tavlo-localservice.
std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::string(xdg) + "/tavlo-localservice";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/tavlo-localservice";
  return "tavlo-localservice-data";
}

constexpr char kFooter[] = R"(
The service listens on 127.0.0.1 only. Point the plug-in at it with
  TAVLO_API_HOST=127.0.0.1:<port>
Endpoints: GET /api/get_api_signature.php, POST /api/post_photo_xml.php,
GET /api/create_album_xml.php, GET /api/get_albums_xml.php; pages at / and
/photos/<id>. A new data directory gets the account demo (password demo).

Faults (for tests): --fault applies to every request of the run to the chosen
endpoints; GET /devservice/fault?mode=M&endpoints=E&count=N arms one for the
next N requests only, and mode=none clears all faults.
  close      close the connection without an answer
  slow       answer after --fault-delay-ms milliseconds
  http500    HTTP 500 with <error code="C">
  truncated  an answer that ends inside its error code
  not-utf8   an answer holding bytes that are not UTF-8
Endpoints: signature, upload, create_album, list_albums, calls (the three
service calls, the default), all; several joined with ",".)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Local stand-in of the Tavlo photo service: issues one-time API signatures, checks\n"
               "tokens, stores uploaded photos and albums (SQLite and files in the data directory),\n"
               "serves a web page per photo, and can play faults for tests.",
               "tavlo-localservice"};
  app.footer(kFooter);

  devservice::LocalServiceOptions options;
  std::string dataDir = DefaultDataDir();
  // A value of 0 lets the service choose a free port. The actual port is then known only from the
  // "Listening on" line printed after Start.
  int port = 8080;
  std::vector<std::string> accounts;
  // This value is in seconds as typed on the command line; it is turned into milliseconds when
  // copied into options.
  double signatureLifetime = 600;
  std::string faultMode = "none";
  std::string faultEndpoints = "calls";
  int faultDelayMs = 3000;
  int faultCode = 500;
  bool quiet = false;

  app.add_option("--data-dir", dataDir, "Where photos, albums and accounts are kept")
      ->capture_default_str();
  app.add_option("--port", port, "TCP port on 127.0.0.1; 0 picks a free one (printed at start)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  app.add_option("--account", accounts, "Add an account (or set its password), NAME:PASSWORD; repeatable");
  app.add_option("--signature-lifetime", signatureLifetime,
                 "Seconds an issued API signature stays valid")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--fault", faultMode, "Fault for the whole run: none close slow http500 truncated not-utf8")
      ->capture_default_str();
  app.add_option("--fault-endpoints", faultEndpoints, "Endpoints the fault applies to")
      ->capture_default_str();
  app.add_option("--fault-delay-ms", faultDelayMs, "Delay of the slow fault, in milliseconds")
      ->capture_default_str()
      ->check(CLI::Range(0, 3600000));
  app.add_option("--fault-code", faultCode, "Error number of the http500 and truncated faults")
      ->capture_default_str()
      ->check(CLI::Range(1, 999999));
  app.add_flag("--quiet", quiet, "Do not log requests");
  CLI11_PARSE(app, argc, argv);

  // Each value is split at its first colon, so the password may contain colons: "ann:a:b" gives
  // name "ann" and password "a:b", and "ann:" gives an empty password. A value with no colon, or
  // with an empty name such as ":x", exits with status 2 before anything starts.
  for (const std::string& account : accounts) {
    const size_t colon = account.find(':');
    if (colon == std::string::npos || colon == 0) {
      std::cerr << "tavlo-localservice: --account wants NAME:PASSWORD, got \"" << account << "\"\n";
      return 2;
    }
    options.accounts.emplace_back(account.substr(0, colon), account.substr(colon + 1));
  }
  // Both values are parsed before either is checked, so the message can name the one that failed.
  // When both are bad, mode is empty and the message names --fault.
  const auto mode = devservice::ParseFaultMode(faultMode);
  const auto endpoints = devservice::ParseEndpoints(faultEndpoints);
  if (!mode || !endpoints) {
    std::cerr << "tavlo-localservice: unknown " << (mode ? "--fault-endpoints" : "--fault")
              << " value (see --help)\n";
    return 2;
  }
  options.dataDir = dataDir;
  options.port = port;
  // The cast truncates toward zero, so 1.5 s gives 1500 ms and 0.0015 s gives 1 ms.
  options.signatureLifetimeMs = int64_t(signatureLifetime * 1000);
  options.runFault = {*mode, *endpoints, faultDelayMs, faultCode};
  // With --quiet, options.log is left as constructed, so request lines do not reach stderr. stdout
  // carries only the start-up lines either way.
  if (!quiet) options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // This must run before the service is constructed, because threads created afterwards inherit
  // this mask. If it ran later, a SIGINT could land in a service thread and end the process by the
  // default action instead of reaching sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  devservice::LocalService service(options);
  std::string error;
  // A failed Start exits with status 1, which keeps it apart from status 2 for bad arguments.
  if (!service.Start(&error)) {
    std::cerr << "tavlo-localservice: " << error << "\n";
    return 1;
  }
  std::printf("Listening on http://%s/\n", service.hostAndPort().c_str());
  std::printf("Data directory: %s\n", dataDir.c_str());
  if (*mode != devservice::FaultMode::kNone)
    std::printf("Fault for this run: %s\n", std::string(devservice::FaultModeName(*mode)).c_str());
  // When stdout is a pipe it is fully buffered. Without this flush, a parent process would not see
  // the address until the service exits.
  std::fflush(stdout);

  int signal = 0;
  // This blocks until SIGINT or SIGTERM arrives. Both lead to the same Stop and exit status 0;
  // which signal arrived is not used.
  sigwait(&stopSignals, &signal);
  service.Stop();
  std::fprintf(stderr, "tavlo-localservice: stopped\n");
  return 0;
}
