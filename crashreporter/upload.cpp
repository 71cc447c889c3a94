#include "upload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/log.h"

namespace tarvox {

const char* UploadStageText(uint32_t code) {
  switch (code) {
    case kUploadOpenFile:
      return TARVOX_TEXT("CrashReporter", "打开文件");
    case kUploadInitNetwork:
      return TARVOX_TEXT("CrashReporter", "初始化网络");
    case kUploadConnect:
      return TARVOX_TEXT("CrashReporter", "初始化连接");
    case kUploadOpenRequest:
      return TARVOX_TEXT("CrashReporter", "开始通信");
    case kUploadSend:
      return TARVOX_TEXT("CrashReporter", "发送文件");
    case kUploadWaitResponse:
      return TARVOX_TEXT("CrashReporter", "等待回应");
    case kUploadDone:
      return TARVOX_TEXT("CrashReporter", "完成");
    case kUploadOpenFileFailed:
      return TARVOX_TEXT("CrashReporter", "打开文件失败");
    case kUploadInitNetworkFailed:
      return TARVOX_TEXT("CrashReporter", "初始化网络失败");
    case kUploadConnectFailed:
      return TARVOX_TEXT("CrashReporter", "初始化连接失败");
    case kUploadOpenRequestFailed:
      return TARVOX_TEXT("CrashReporter", "无法开始通信");
    case kUploadSendFailed:
      return TARVOX_TEXT("CrashReporter", "文件传输过程失败");
    case kUploadWaitResponseFailed:
      return TARVOX_TEXT("CrashReporter", "等待回应失败");
    default:
      return "";
  }
}

std::string ChooseBoundary(const std::string& email, const std::string& fileName,
                           const std::string& description, const std::string& file) {
  std::string boundary = kUploadBoundary;
  const auto inside = [&](const std::string& b) {
    return email.find(b) != std::string::npos || fileName.find(b) != std::string::npos ||
           description.find(b) != std::string::npos || file.find(b) != std::string::npos;
  };
  for (unsigned n = 0; inside(boundary); ++n) {
    boundary = std::string(kUploadBoundary) + "x" + std::to_string(n);
  }
  return boundary;
}

MultipartForm BuildMultipartForm(const std::string& boundary, const std::string& email,
                                 const std::string& fileName, const std::string& description) {
  MultipartForm f;
  f.boundary = boundary;
  f.contentType = "multipart/form-data; boundary=" + boundary;
  f.preamble = "--" + boundary + "\r\n";
  const std::pair<const char*, const std::string*> fields[] = {
      {"Email", &email}, {"FileName", &fileName}, {"Description", &description}};
  for (const auto& [name, value] : fields) {
    f.preamble += std::string("Content-Disposition: form-data; name=\"") + name + "\"\r\n\r\n" +
                  *value + "\r\n--" + boundary + "\r\n";
  }
  f.preamble += "Content-Disposition: form-data; name=\"filedata\"; filename=\"" + fileName +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  f.epilogue = "\r\n--" + boundary + "--\r\n";
  return f;
}

std::optional<std::string> ReadDumpFile(const std::string& path, const std::string& folder,
                                        std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) {
    reason = "not an absolute path";
    return std::nullopt;
  }
  if (!folder.empty()) {
    std::string dir = path.substr(0, slash);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string want = folder;
    while (want.size() > 1 && want.back() == '/') want.pop_back();
    struct stat st {};
    if (dir != want || ::lstat(want.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      reason = "not inside the private dump folder " + want;
      return std::nullopt;
    }
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    reason = "cannot be opened";
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > kMaxDumpBytes) {
    ::close(fd);
    reason = "not a regular file of at most 16 MiB";
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && out.size() <= kMaxDumpBytes)
    out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0 || out.size() > kMaxDumpBytes) {
    reason = "cannot be read";
    return std::nullopt;
  }
  return out;
}

MultipartForm FormFor(const UploadInputs& in, const std::string& dump) {
  const std::string fileName = in.dumpPath.substr(in.dumpPath.rfind('/') + 1);
  return BuildMultipartForm(ChooseBoundary(in.email, fileName, in.description, dump), in.email,
                            fileName, in.description);
}

CHttpUploadFileProc::CHttpUploadFileProc(UploadInputs inputs, Post post)
    : m_in(std::move(inputs)), m_post(std::move(post)) {}

CHttpUploadFileProc::~CHttpUploadFileProc() {
  RequestStop();
  Join();
}

void CHttpUploadFileProc::Start() {
  if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void CHttpUploadFileProc::RequestStop() {
  std::scoped_lock lock(m_stopMutex);
  m_stop = true;
}

bool CHttpUploadFileProc::StopRequested() const {
  std::scoped_lock lock(m_stopMutex);
  return m_stop;
}

void CHttpUploadFileProc::Join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CHttpUploadFileProc::Emit(uint32_t code, int64_t value) {
  if (!StopRequested() && m_post) m_post(code, value);
}

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the read callback hands to libcurl, piece by piece.
struct Sender {
  CHttpUploadFileProc* proc;
  const std::string* preamble;
  const std::string* file;
  const std::string* epilogue;
  std::function<void(uint32_t, int64_t)> emit;
  size_t total = 0;
  size_t preambleDone = 0;
  size_t fileDone = 0;
  size_t epilogueDone = 0;
  bool allSent = false;

  size_t Next(char* out, size_t room) {
    if (proc->StopRequested()) return CURL_READFUNC_ABORT;
    if (preambleDone < preamble->size()) {
      const size_t n = std::min(room, preamble->size() - preambleDone);
      preamble->copy(out, n, preambleDone);
      preambleDone += n;
      return n;
    }
    if (fileDone < file->size()) {
      const size_t n = std::min({room, kUploadBlock, file->size() - fileDone});
      file->copy(out, n, fileDone);
      fileDone += n;
      emit(kUploadProgress, static_cast<int64_t>(10 + 80 * fileDone / total));
      return n;
    }
    if (epilogueDone < epilogue->size()) {
      const size_t n = std::min(room, epilogue->size() - epilogueDone);
      epilogue->copy(out, n, epilogueDone);
      epilogueDone += n;
      if (epilogueDone == epilogue->size()) {
        allSent = true;
        emit(kUploadProgress, 90);
        emit(kUploadWaitResponse, 0);
      }
      return n;
    }
    return 0;
  }
};

extern "C" size_t OnUploadRead(char* buffer, size_t size, size_t count, void* user) {
  return static_cast<Sender*>(user)->Next(buffer, size * count);
}

extern "C" int OnUploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CHttpUploadFileProc*>(user)->StopRequested() ? 1 : 0;
}

extern "C" size_t OnUploadReply(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

void CHttpUploadFileProc::Run() {
  if (m_in.dumpPath.empty()) return;
  Emit(kUploadOpenFile);
  std::string why;
  const std::optional<std::string> dump =
      m_in.dump ? std::move(m_in.dump) : ReadDumpFile(m_in.dumpPath, m_in.dumpFolder, &why);
  if (!dump) {
    WriteLog(0, kLogError, "CHttpUploadFileProc: the dump %s is %s.", m_in.dumpPath.c_str(),
             why.c_str());
    Emit(kUploadOpenFileFailed);
    return;
  }
  const std::string& file = *dump;
  Emit(kUploadProgress, 5);
  if (StopRequested()) return;

  Emit(kUploadInitNetwork);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    Emit(kUploadInitNetworkFailed);
    return;
  }
  if (StopRequested()) return;

  Emit(kUploadConnect);
  CURL* c = curl.get();
  const std::string url = ServerBaseUrl(m_in.server) + "/report";
  // No proxy: the report goes straight to the site's own server. Redirects
  // are not followed and certificates stay checked.
  bool ok = IsValidServer(m_in.server) &&
            (m_in.caFile.empty() ||
             curl_easy_setopt(c, CURLOPT_CAINFO, m_in.caFile.c_str()) == CURLE_OK) &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOPROXY, "*") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, m_in.timeoutSeconds) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_in.timeoutSeconds) == CURLE_OK;
  if (!ok) {
    WriteLog(0, kLogError, "CHttpUploadFileProc: no connection to the report server.");
    Emit(kUploadConnectFailed);
    return;
  }
  if (StopRequested()) return;

  Emit(kUploadOpenRequest);
  const MultipartForm form = FormFor(m_in, file);
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, ("Content-Type: " + form.contentType).c_str()));
  // Appending keeps the list's head; only a failure returns null.
  ok = headers && curl_slist_append(headers.get(), "Expect:") != nullptr &&
       curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_USERAGENT, "TarvoxAssist") == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK;
  if (!ok) {
    Emit(kUploadOpenRequestFailed);
    return;
  }
  Emit(kUploadProgress, 10);
  if (StopRequested()) return;

  Sender sender{this, &form.preamble, &file, &form.epilogue,
                [this](uint32_t code, int64_t value) { Emit(code, value); }};
  sender.total = form.preamble.size() + file.size() + form.epilogue.size();
  Emit(kUploadSend);
  ok = curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sender.total)) ==
           CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_READFUNCTION, OnUploadRead) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_READDATA, &sender) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnUploadReply) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnUploadProgress) == CURLE_OK &&
       curl_easy_setopt(c, CURLOPT_XFERINFODATA, this) == CURLE_OK;
  if (!ok) {
    Emit(kUploadSendFailed);
    return;
  }
  const CURLcode rc = curl_easy_perform(c);
  if (StopRequested()) return;
  if (rc != CURLE_OK) {
    WriteLog(0, kLogError, "CHttpUploadFileProc: %s.", curl_easy_strerror(rc));
    Emit(sender.allSent ? kUploadWaitResponseFailed : kUploadSendFailed);
    return;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Only the server's acceptance counts as sent; an error page is a failure.
  if (status < 200 || status > 299) {
    WriteLog(0, kLogError, "CHttpUploadFileProc: the report server answered %ld.", status);
    Emit(kUploadWaitResponseFailed);
    return;
  }
  Emit(kUploadProgress, 100);
  Emit(kUploadDone);
}

}  // namespace tarvox
