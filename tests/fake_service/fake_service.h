// A loopback stand-in for the Kivo service: HTTPS on 127.0.0.1 with an ephemeral port, a certificate
// made at start and signed by a CA that only the tests trust, scripted answers per endpoint and a log
// of every request it received.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo::testing {

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool gzip = false;             // the body goes out gzip-compressed with "Content-Encoding: gzip"
  bool drop_connection = false;  // the head announces the body, then the connection closes early
};

// An answer with this status and body and no other effects.
inline ScriptedAnswer reply(int status, std::string body = {}) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

struct ReceivedRequest {
  std::string method;
  std::string target;                               // the path as sent, query included
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT/desktop"
  std::string base_address() const;
  // The PEM file of the test CA that signed the server's certificate.
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Answers every request for "METHOD TARGET" (e.g. "GET /desktop/v1/manifest") with `answer`;
  // unscripted requests get 404.
  void script(const std::string& method, const std::string& target, ScriptedAnswer answer);
  // Answers the next requests in turn, the last one repeating.
  void script_sequence(const std::string& method, const std::string& target,
                       std::vector<ScriptedAnswer> answers);

  std::vector<ReceivedRequest> received() const;
  void clear_received();

 private:
  struct Server;
  // Shared rather than copied: a large scripted body goes out from where the script keeps it.
  std::shared_ptr<const ScriptedAnswer> next_answer(const std::string& key);
  void record(ReceivedRequest request);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::shared_ptr<const ScriptedAnswer>>> answers_;
  std::vector<ReceivedRequest> received_;
  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
  int port_ = 0;
  std::unique_ptr<Server> server_;
};

}  // namespace kivo::testing
