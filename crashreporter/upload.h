#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarvox {

// Stage codes the upload reports; the failure codes are negative as int32.
enum : uint32_t {
  kUploadProgress = 0x40200,  // value: percentage
  kUploadOpenFile = 0x40201,
  kUploadInitNetwork = 0x40202,
  kUploadConnect = 0x40203,
  kUploadOpenRequest = 0x40204,
  kUploadSend = 0x40205,
  kUploadWaitResponse = 0x40206,
  kUploadDone = 0x40300,
  kUploadOpenFileFailed = 0x80040201,
  kUploadInitNetworkFailed = 0x80040202,
  kUploadConnectFailed = 0x80040203,
  kUploadOpenRequestFailed = 0x80040204,
  kUploadSendFailed = 0x80040205,
  kUploadWaitResponseFailed = 0x80040206,
};
inline bool IsUploadFailure(uint32_t code) { return static_cast<int32_t>(code) < 0; }
// The text a stage shows; empty for progress and unknown codes.
const char* UploadStageText(uint32_t code);

inline constexpr char kUploadBoundary[] = "---------------------------7d629031603ca";
inline constexpr size_t kUploadBlock = 1024;

// The form around the dump file: content type, the three text fields and the
// file part's head, and the closing line.
struct MultipartForm {
  std::string boundary;
  std::string contentType;  // "multipart/form-data; boundary=..."
  std::string preamble;
  std::string epilogue;
};

// The fixed boundary, unless it occurs in one of the texts or the file: then
// a longer one that occurs in none of them, so no field can end the form
// early.
std::string ChooseBoundary(const std::string& email, const std::string& fileName,
                           const std::string& description, const std::string& file);
MultipartForm BuildMultipartForm(const std::string& boundary, const std::string& email,
                                 const std::string& fileName, const std::string& description);

struct UploadInputs {
  std::string dumpPath;
  std::string email;
  std::string description;
  std::string server;        // host[:port], or https://host[:port] for a TLS server
  std::string caFile;        // PEM authorities for https; empty: the system's
  // The private dump folder; when set, the dump must be a regular file
  // inside it, of at most kMaxDumpBytes.
  std::string dumpFolder;
  long timeoutSeconds = 30;  // connect, and the longest stall of a transfer
  // The dump as read once and shown to the user: when set, exactly these
  // bytes are sent and the file is not read again.
  std::optional<std::string> dump = std::nullopt;
};

constexpr size_t kMaxDumpBytes = size_t{16} << 20;

// The dump when it is a regular file (no link) of at most kMaxDumpBytes
// directly inside `folder`, a folder of ours that nobody else may enter;
// nullopt with the reason otherwise. An empty folder skips the folder check.
std::optional<std::string> ReadDumpFile(const std::string& path, const std::string& folder,
                                        std::string* why);

// The private folder the crash handler writes `appName`'s dumps to: the
// user's temporary folder followed by the name, without a final separator.
std::string DefaultDumpFolder(const std::string& appName);
// The dump's file name without its folder.
std::string DumpFileName(const std::string& path);

// The form for these inputs around `dump`: its boundary occurs in none of
// the texts, and the file part is named after the dump's file name.
MultipartForm FormFor(const UploadInputs& in, const std::string& dump);

// The upload thread: reads the dump, posts each stage, sends the form with
// one POST to <server>/report (https with certificate and host checks for an
// https:// server, plain http for a bare host) and waits for a 2xx answer. A stop
// request ends it at the next step or block; from then on it posts nothing.
class CHttpUploadFileProc {
 public:
  using Post = std::function<void(uint32_t code, int64_t value)>;
  CHttpUploadFileProc(UploadInputs inputs, Post post);
  ~CHttpUploadFileProc();  // stops and joins
  CHttpUploadFileProc(const CHttpUploadFileProc&) = delete;
  CHttpUploadFileProc& operator=(const CHttpUploadFileProc&) = delete;

  void Start();
  void RequestStop();
  bool StopRequested() const;
  void Join();

  // The upload itself on the calling thread (the thread runs this).
  void Run();

 private:
  void Emit(uint32_t code, int64_t value = 0);

  UploadInputs m_in;
  Post m_post;
  mutable std::mutex m_stopMutex;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace tarvox
