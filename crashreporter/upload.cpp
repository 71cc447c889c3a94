/*
 * Turns stage codes into shown text, builds the multipart/form-data body around a dump, and runs
 * one upload on a worker thread. Start launches Run there. Run takes the dump, checks the server
 * and picks a boundary absent from every text and the file. It then hands RunUpload callbacks that
 * stream the preamble, the file in blocks and the epilogue while posting stages. The stop flag is
 * shared between caller and worker under m_stopMutex; once it is set, Emit drops every stage.
 */
#include "upload.h"

#include <algorithm>

#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/log.h"
#include "net/uploadtransfer.h"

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
  // Candidates are the fixed boundary plus "x" and a counter ("…x0", "…x1" and so on) until one
  // occurs in none of the four texts; finite texts contain finitely many substrings, so the loop
  // ends.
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
  // Fields go out in this order: Email, FileName, Description. Each is a part ending in CRLF and
  // the next delimiter, and pointers avoid copying the values.
  const std::pair<const char*, const std::string*> fields[] = {
      {"Email", &email}, {"FileName", &fileName}, {"Description", &description}};
  for (const auto& [name, value] : fields) {
    f.preamble += std::string("Content-Disposition: form-data; name=\"") + name + "\"\r\n\r\n" +
                  *value + "\r\n--" + boundary + "\r\n";
  }
  // This is only the last part's head: its body is the dump itself, which Run sends between
  // preamble and epilogue.
  f.preamble += "Content-Disposition: form-data; name=\"filedata\"; filename=\"" + fileName +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  f.epilogue = "\r\n--" + boundary + "--\r\n";
  return f;
}

MultipartForm FormFor(const UploadInputs& in, const std::string& dump) {
  const std::string fileName = DumpFileName(in.dumpPath);
  return BuildMultipartForm(ChooseBoundary(in.email, fileName, in.description, dump), in.email,
                            fileName, in.description);
}

CHttpUploadFileProc::CHttpUploadFileProc(UploadInputs inputs, Post post)
    : m_in(std::move(inputs)), m_post(std::move(post)) {}

// Stopping first lets a running upload end at its next step or block instead of finishing the
// transfer, and keeps later stages from reaching m_post.
CHttpUploadFileProc::~CHttpUploadFileProc() {
  RequestStop();
  Join();
}

void CHttpUploadFileProc::Start() {
  // While a started thread is still unjoined, a second call does nothing.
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
  // The worker cannot join itself (std::thread throws for that), so a call from the worker skips
  // the join.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CHttpUploadFileProc::Emit(uint32_t code, int64_t value) {
  if (!StopRequested() && m_post) m_post(code, value);
}

void CHttpUploadFileProc::Run() {
  // An empty path ends the thread without posting any stage.
  if (m_in.dumpPath.empty()) return;
  Emit(kUploadOpenFile);
  std::string why;
  // Given bytes are moved out and sent exactly as the user saw them; otherwise the file is read
  // with its folder and size checks.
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
  // A server that fails the check is reported as a connection failure, before any network use.
  if (!IsValidServer(m_in.server)) {
    WriteLog(0, kLogError, "CHttpUploadFileProc: no connection to the report server.");
    Emit(kUploadConnectFailed);
    return;
  }
  const MultipartForm form = FormFor(m_in, file);
  UploadRequest request;
  request.url = ServerBaseUrl(m_in.server) + "/report";
  request.contentType = form.contentType;
  request.userAgent = "TarvoxAssist";
  // This is the exact body size the next callback produces: a 400-byte preamble, a 1000-byte file
  // and a 50-byte epilogue give 1450.
  request.length = form.preamble.size() + file.size() + form.epilogue.size();
  request.caFile = m_in.caFile;
  request.timeoutSeconds = m_in.timeoutSeconds;

  // The body, piece by piece: the file in blocks, each followed by its
  // progress.
  size_t preambleDone = 0;
  size_t fileDone = 0;
  size_t epilogueDone = 0;
  UploadBody body;
  // These callbacks capture Run's locals by reference, so they stay valid only during RunUpload.
  // Each call copies the preamble, then the file in blocks of at most kUploadBlock with a progress
  // post each, then the epilogue, and returns 0 at the end. With the sizes above, the one
  // 1000-byte block posts 10 + 80000 / 1450 = 65; allSent then posts 90.
  body.next = [&](char* out, size_t room) -> size_t {
    if (preambleDone < form.preamble.size()) {
      const size_t n = std::min(room, form.preamble.size() - preambleDone);
      form.preamble.copy(out, n, preambleDone);
      preambleDone += n;
      return n;
    }
    if (fileDone < file.size()) {
      const size_t n = std::min({room, kUploadBlock, file.size() - fileDone});
      file.copy(out, n, fileDone);
      fileDone += n;
      Emit(kUploadProgress, static_cast<int64_t>(10 + 80 * fileDone / request.length));
      return n;
    }
    const size_t n = std::min(room, form.epilogue.size() - epilogueDone);
    form.epilogue.copy(out, n, epilogueDone);
    epilogueDone += n;
    return n;
  };
  body.stopped = [this] { return StopRequested(); };
  body.step = [this](UploadStep step) {
    switch (step) {
      case UploadStep::Connect:
        Emit(kUploadConnect);
        break;
      case UploadStep::OpenRequest:
        Emit(kUploadOpenRequest);
        break;
      case UploadStep::Send:
        Emit(kUploadProgress, 10);
        Emit(kUploadSend);
        break;
    }
  };
  body.allSent = [this] {
    Emit(kUploadProgress, 90);
    Emit(kUploadWaitResponse);
  };
  const UploadOutcome outcome = RunUpload(request, body);
  // After a stop nothing more is posted, whatever the outcome.
  if (StopRequested() || outcome.end == UploadEnd::Stopped) return;
  if (!outcome.errorText.empty()) {
    WriteLog(0, kLogError, "CHttpUploadFileProc: %s.", outcome.errorText.c_str());
  }
  switch (outcome.end) {
    case UploadEnd::Answered:
      break;
    case UploadEnd::NoFacility:
      Emit(kUploadInitNetworkFailed);
      return;
    case UploadEnd::NoConnection:
      Emit(kUploadConnectFailed);
      return;
    case UploadEnd::NoRequest:
      Emit(kUploadOpenRequestFailed);
      return;
    case UploadEnd::NotSent:
    case UploadEnd::Stopped:
      Emit(kUploadSendFailed);
      return;
    case UploadEnd::NoAnswer:
      Emit(kUploadWaitResponseFailed);
      return;
  }
  // Only the server's acceptance counts as sent; an error page is a failure.
  if (outcome.status < 200 || outcome.status > 299) {
    WriteLog(0, kLogError, "CHttpUploadFileProc: the report server answered %d.", outcome.status);
    Emit(kUploadWaitResponseFailed);
    return;
  }
  Emit(kUploadProgress, 100);
  Emit(kUploadDone);
}

}  // namespace tarvox
