/*
 * Turns the runner's command line into a RunnerRequest, read as option/value pairs; an unknown
 * option, a bad process id or a signer value that does not give exactly one fingerprint refuses
 * the whole line.
 */
#include "engine/update/updaterunner.h"

#include "engine/update/packagetrust.h"

namespace tarvox {

bool ParseRunnerArguments(const std::vector<std::string>& args, RunnerRequest& out) {
  out = RunnerRequest{};
  // An odd count leaves an option without its value; refusing it here keeps args[i + 1] in range.
  if (args.size() % 2 != 0) return false;
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    if (option == "--wait-process") {
      // Ten digits at most keep std::stoull from overflowing, but values up to 9999999999 still
      // pass, hence the 32-bit check below.
      if (value.empty() || value.size() > 10 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return false;
      const unsigned long long pid = std::stoull(value);
      if (pid > 0xffffffffULL) return false;
      out.waitProcess = static_cast<uint32_t>(pid);
    } else if (option == "--package") {
      out.package = value;
    } else if (option == "--signer") {
      const std::vector<std::string> fingerprints = CertificateFingerprints(value);
      if (fingerprints.size() != 1) return false;
      out.signers.push_back(fingerprints[0]);
    } else if (option == "--start") {
      out.start = value;
    } else {
      return false;
    }
  }
  return !out.package.empty();
}

}  // namespace tarvox
