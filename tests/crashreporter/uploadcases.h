/*
 * Helpers shared by the upload tests. WriteDump writes a dump under kName and returns its bytes.
 * ExpectedBody rebuilds from those bytes the exact multipart form the server must receive,
 * delimited by kBoundary, and RecordedBody decodes what the simulator recorded so the two can be
 * compared. Upload runs a CHttpUploadFileProc to its end and returns, in callback order, the
 * stages its Recorder collected. CrashSite gives the options that the tests pass to SimNetwork.
 */
#pragma once

// What the upload tests on every system share: a dump named as dumps are,
// the exact form the server must receive, and a recorder of the stages.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "support/simnet.h"
#include "support/tempdir.h"
#include "upload.h"

namespace tarvox::test {

constexpr char kName[] = "1.1.4.6-20261213-151403-30187-30188.dmp";
constexpr char kBoundary[] = "---------------------------7d629031603ca";

// The defaulted == lets EXPECT_EQ compare whole vectors of stages, element by element.
struct Stage {
  uint32_t code;
  int64_t value;
  bool operator==(const Stage&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Stage& s) {
  // Prints the code in hex after "0x" and the value in decimal. std::dec puts the stream back to
  // decimal.
  return os << std::hex << "0x" << s.code << std::dec << "/" << s.value;
}

// The callbacks run on the upload's thread, while stages() may be read from the test thread. One
// mutex guards both.
class Recorder {
 public:
  void operator()(uint32_t code, int64_t value) {
    std::scoped_lock lock(m_mutex);
    m_stages.push_back({code, value});
  }
  // Returns a copy, taken under the lock.
  std::vector<Stage> stages() const {
    std::scoped_lock lock(m_mutex);
    return m_stages;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Stage> m_stages;
};

// A dump of `size` bytes of every value, written to a file named as dumps are.
inline std::string WriteDump(const TempDir& dir, size_t size) {
  std::string bytes;
  // Because 7 is odd, any 256 consecutive bytes hold each byte value exactly once. Example: i = 37
  // gives 259 % 256 = 3.
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 % 256);
  test::WriteAll(dir.file(kName), bytes);
  return bytes;
}

// The parts are Email, FileName, Description and filedata, in that order. Each part ends with CRLF
// before the next delimiter, and the form ends with the delimiter followed by "--". Both the
// FileName field and the filename attribute are kName.
inline std::string ExpectedBody(const std::string& email, const std::string& description,
                         const std::string& file) {
  const std::string b = kBoundary;
  return "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"Email\"\r\n\r\n" + email +
         "\r\n--" + b + "\r\n" + "Content-Disposition: form-data; name=\"FileName\"\r\n\r\n" +
         kName + "\r\n--" + b + "\r\n" +
         "Content-Disposition: form-data; name=\"Description\"\r\n\r\n" + description + "\r\n--" +
         b + "\r\n" + "Content-Disposition: form-data; name=\"filedata\"; filename=\"" + kName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file + "\r\n--" + b + "--\r\n";
}

inline std::string RecordedBody(const SimNetwork& sim) {
  const auto records = sim.Requests("crash.report");
  // Returns marker texts instead of failing, so EXPECT_EQ shows what was received.
  if (records.empty()) return "<none>";
  return Base64Decode(SimNetwork::Member(records.back().get(), "body_b64")).value_or("<bad>");
}

inline std::vector<Stage> Upload(const UploadInputs& in) {
  Recorder rec;
  // std::ref makes the proc call this Recorder rather than a copy, so rec.stages() sees every
  // call.
  CHttpUploadFileProc proc(in, std::ref(rec));
  proc.Start();
  // Join waits for the upload thread, so all callbacks are done before the stages are read.
  proc.Join();
  return rec.stages();
}

inline SimNetwork::Options CrashSite() {
  SimNetwork::Options o;
  o.crash = true;
  o.dns = false;
  return o;
}

}  // namespace tarvox::test
