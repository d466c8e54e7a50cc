/*
 * Opens a catalog document for the user. The command checks the page's identifiers and file name,
 * then reuses a local copy under the documents folder if its SHA-256 matches the given digest.
 * Otherwise it downloads the document with the bearer token, writing each part into a replacement
 * file that is committed only after the download call succeeds. The file is then marked as
 * downloaded from its service address, the launcher is hidden, and the file goes to the system
 * opener.
 */
#include <filesystem>
#include <string>

#include "commands/commands.h"
#include "core/app.h"
#include "core/digest.h"
#include "core/files.h"
#include "core/log.h"
#include "core/state.h"
#include "launcher/launcher.h"
#include "service/api.h"
#include "service/documents.h"
#include "service/download.h"
#include "service/request_proxy.h"

namespace kivo::commands {
namespace {

constexpr std::string_view kCommand = "open_document";

// Each field comes from the command's camelCase argument of the same meaning; sha256 is the
// expected hex digest that the file's contents are compared against.
struct DocumentArgs {
  std::string catalog_id;
  std::string document_id;
  std::string file_name;
  std::string sha256;
};

// The four arguments are read in order and the first failure is returned unchanged, so a call
// missing both catalogId and fileName reports catalogId.
std::expected<DocumentArgs, Json> read_args(const Json& args) {
  auto catalog_id = arg_string(args, kCommand, "catalogId");
  if (!catalog_id) return std::unexpected(catalog_id.error());
  auto document_id = arg_string(args, kCommand, "documentId");
  if (!document_id) return std::unexpected(document_id.error());
  auto file_name = arg_string(args, kCommand, "fileName");
  if (!file_name) return std::unexpected(file_name.error());
  auto sha256 = arg_string(args, kCommand, "sha256");
  if (!sha256) return std::unexpected(sha256.error());
  return DocumentArgs{std::move(*catalog_id), std::move(*document_id), std::move(*file_name),
                      std::move(*sha256)};
}

// A copy whose digest is the catalog's, as given, needs no request.
bool verified_copy_exists(const std::filesystem::path& file, const std::string& sha256) {
  // Reading is capped at the maximum document size. The result has two layers, and both must hold
  // a value before the digest is compared, so a missing or unreadable file counts as no copy and
  // is fetched again.
  const auto bytes = files::read_bytes(file, documents::kMaxDocumentBytes);
  return bytes && *bytes && digest::sha256_hex(**bytes) == sha256;
}

std::expected<void, std::string> fetch_and_save(const AppState& state, const std::string& request_path,
                                                const std::filesystem::path& folder,
                                                const DocumentArgs& document) {
  // Without a token the download is never attempted, and the token error's text becomes the
  // command's failure.
  const auto token = api::bearer_token(state);
  if (!token) return std::unexpected(token.error().text());
  // Written as the parts arrive, in place only once the whole is verified.
  files::FileReplacement file(folder, document.file_name);
  const auto downloaded =
      documents::download_document(*state.http, request_path, *token, document.sha256,
                                   [&file](std::string_view part) { return file.append(part); });
  // On a failed download, commit is never reached, so the replacement is not put in place.
  if (!downloaded) return std::unexpected(downloaded.error().text());
  return file.commit();
}

}  // namespace

CommandResult open_document(App& app, const Json& args) {
  const auto document = read_args(args);
  if (!document) return std::unexpected(document.error());
  // Both identifiers become path components and request path segments below, so they are checked
  // before anything touches disk or network.
  if (!proxy::valid_identifier(document->catalog_id) || !proxy::valid_identifier(document->document_id)) {
    return std::unexpected(Json("Invalid document reference."));
  }
  if (!documents::valid_document_file_name(document->file_name)) {
    return std::unexpected(Json("This file type can't be opened."));
  }

  const AppState& state = app_state_of(app);
  // Example: catalog "c1", document "d9" and file "a.pdf" give documents_dir/c1/d9/a.pdf and the
  // request path /v1/catalogs/c1/documents/d9.
  const auto folder = state.documents_dir / document->catalog_id / document->document_id;
  const auto file = folder / document->file_name;
  const std::string request_path =
      "/v1/catalogs/" + document->catalog_id + "/documents/" + document->document_id;
  if (!verified_copy_exists(file, document->sha256)) {
    if (const auto saved = fetch_and_save(state, request_path, folder, *document); !saved) {
      return std::unexpected(Json(saved.error()));
    }
  }
  // A failure to mark the file is only logged; the document still opens.
  if (const auto marked =
          app.platform().system->mark_downloaded(file, state.http->base_address() + request_path);
      !marked) {
    log::warn(log::kCommands, "could not mark a document as downloaded: " + marked.error());
  }
  // Handed to the main loop, ahead of the document's program coming up.
  launcher::hide_launcher(app);
  if (const auto opened = app.opener().open_path(file); !opened) {
    return std::unexpected(Json(opened.error()));
  }
  // A null Json is the success value, so the page receives no payload.
  return nullptr;
}

}  // namespace kivo::commands
