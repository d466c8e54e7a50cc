#include "fake_service/fake_service.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <random>
#include <stdexcept>
#include <thread>

#include "core/text.h"

namespace kivo::testing {
namespace {

// Deleters so the OpenSSL key and certificate are freed with their own free functions when the
// unique_ptr goes.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Turns any failed setup step into a runtime_error naming that step.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fake service: ") + what);
}

// The context names issuer and subject so the extension is built against both; X509_add_ext keeps
// its own copy, so ours is freed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by the issuer (itself when none).
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  Cert cert(X509_new());
  require(cert != nullptr, "certificate");
  // The value 2 selects X.509 version 3, which the extensions need.
  X509_set_version(cert.get(), 2);
  static std::mt19937_64 serials(std::random_device{}());
  // Random serial; dropping two bits keeps the value below the sign bit of a 64-bit long.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serials() >> 2));
  // Valid from an hour before now to a day after, so a verifier whose clock runs slightly behind
  // still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  // With no issuer the certificate is self-signed: its issuer name is its own subject, and the
  // caller must pass its own key as issuer_key.
  X509* const signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  require(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing");
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert) {
  FILE* file = std::fopen(path.c_str(), "w");
  require(file != nullptr, "CA file");
  PEM_write_X509(file, cert);
  std::fclose(file);
}

// Window bits 15 + 16 make zlib write a gzip header and trailer. The buffer is deflateBound plus
// 32 spare bytes for that framing, so a single Z_FINISH call must finish the stream; anything else
// throws.
std::string gzip(const std::string& bytes) {
  z_stream stream{};
  require(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK,
          "gzip");
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  require(deflate(&stream, Z_FINISH) == Z_STREAM_END, "gzip");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// Stored names are lower case, so the asked name is lowered first; nullopt when the header was not
// sent.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
  const auto found = headers.find(text::ascii_lowercase(name));
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

// Kept on the heap behind server_, so its address stays fixed for the listening thread, which
// holds a reference to it.
struct FakeService::Server {
  Key ca_key;
  Cert ca_cert;
  Key key;
  Cert cert;
  std::unique_ptr<httplib::SSLServer> https;
  std::thread thread;
};

FakeService::FakeService() : server_(std::make_unique<Server>()) {
  Server& server = *server_;
  server.ca_key.reset(EVP_EC_gen("P-256"));
  server.key.reset(EVP_EC_gen("P-256"));
  require(server.ca_key && server.key, "keys");
  server.ca_cert = make_certificate(server.ca_key.get(), "Kivo test CA", nullptr, server.ca_key.get(), true);
  server.cert =
      make_certificate(server.key.get(), "127.0.0.1", server.ca_cert.get(), server.ca_key.get(), false);

  // mkdtemp replaces the X's in place, so `pattern` then holds the created folder's path.
  char pattern[] = "/tmp/kivo-fake-service-XXXXXX";
  require(mkdtemp(pattern) != nullptr, "folder");
  folder_ = pattern;
  ca_file_ = folder_ / "test-ca.pem";
  write_pem(ca_file_, server.ca_cert.get());

  server.https = std::make_unique<httplib::SSLServer>(server.cert.get(), server.key.get());
  require(server.https->is_valid(), "TLS setup");
  // Idle keep-alive connections close after one second.
  server.https->set_keep_alive_timeout(1);
  // As a production server keeps a connection: the library's default of five requests would make a
  // ranged download pay for a new TLS handshake every few parts.
  server.https->set_keep_alive_max_count(100);
  // Every request is recorded before lookup, so unscripted ones that get 404 appear in received()
  // too.
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest seen{request.method, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers)
      seen.headers.emplace(text::ascii_lowercase(name), value);
    record(std::move(seen));
    // Answers go out exactly as scripted: the server must not cut them to a requested Range itself.
    // (The request object is the server's own, non-const; only the handler's view of it is const.)
    const_cast<httplib::Request&>(request).ranges.clear();
    // The key uses the target as sent, query included, so a script must name the query exactly to
    // match.
    const auto answer = next_answer(request.method + " " + request.target);
    if (!answer) {
      response.status = 404;
      return;
    }
    if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
    response.status = answer->status;
    for (const auto& [name, value] : answer->headers) response.set_header(name, value);
    // The head announces one byte more than the body, the provider writes only the first half and
    // returns false, which ends the response early; e.g. a 10-byte body announces 11 and sends 5.
    if (answer->drop_connection) {
      const std::string half = answer->body.substr(0, answer->body.size() / 2);
      response.set_content_provider(answer->body.size() + 1, "application/octet-stream",
                                    [half](size_t, size_t, httplib::DataSink& sink) {
                                      sink.write(half.data(), half.size());
                                      return false;
                                    });
    } else if (answer->gzip) {
      response.set_header("Content-Encoding", "gzip");
      response.set_content(gzip(answer->body), "application/octet-stream");
    } else if (!answer->body.empty()) {
      // Sent from the script's own copy, in one piece: the fake's copies would count against the
      // client in the benchmarks.
      response.set_content_provider(answer->body.size(), "application/octet-stream",
                                    [answer](size_t offset, size_t length, httplib::DataSink& sink) {
                                      return sink.write(answer->body.data() + offset, length);
                                    });
    }
  };
  // Only GET and POST are routed here, for every path.
  server.https->Get(".*", handle);
  server.https->Post(".*", handle);
  // Port 0 semantics: the system picks a free port; a non-positive result means binding failed.
  port_ = server.https->bind_to_any_port("127.0.0.1");
  require(port_ > 0, "bind");
  server.thread = std::thread([&server] { server.https->listen_after_bind(); });
  // stop() only ends a loop that already runs, so the constructor waits for it (bounded).
  for (int tries = 0; tries < 5000 && !server.https->is_running(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  require(server.https->is_running(), "listen");
}

// Stops the listener before joining its thread; folder removal ignores errors.
FakeService::~FakeService() {
  server_->https->stop();
  if (server_->thread.joinable()) server_->thread.join();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string FakeService::base_address() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/desktop";
}

void FakeService::script(const std::string& method, const std::string& target, ScriptedAnswer answer) {
  script_sequence(method, target, {std::move(answer)});
}

// The shared copies are built before locking; any earlier sequence for the key is replaced. An
// empty vector makes the key answer 404.
void FakeService::script_sequence(const std::string& method, const std::string& target,
                                  std::vector<ScriptedAnswer> answers) {
  std::vector<std::shared_ptr<const ScriptedAnswer>> shared;
  shared.reserve(answers.size());
  for (auto& answer : answers) shared.push_back(std::make_shared<const ScriptedAnswer>(std::move(answer)));
  std::lock_guard lock(mutex_);
  answers_[method + " " + target] = std::move(shared);
}

// Pops the front only while more than one answer remains, so the last repeats: [A, B] answers A,
// then B, then B for every later request.
std::shared_ptr<const ScriptedAnswer> FakeService::next_answer(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = answers_.find(key);
  if (found == answers_.end() || found->second.empty()) return nullptr;
  auto answer = found->second.front();
  if (found->second.size() > 1) found->second.erase(found->second.begin());
  return answer;
}

void FakeService::record(ReceivedRequest request) {
  std::lock_guard lock(mutex_);
  received_.push_back(std::move(request));
}

// Returns a copy taken under the lock, so the caller can read it while the server keeps recording.
std::vector<ReceivedRequest> FakeService::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FakeService::clear_received() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

}  // namespace kivo::testing
