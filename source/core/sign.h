#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvox {

// One parameter of a signed request. Its value is the raw text that is
// signed; the body carries it through EncodeFormValue.
struct RequestField {
  std::string name;
  std::optional<std::string> value;  // nullopt: an optional parameter that is absent
  bool secret = false;               // blanked in the text meant for the log
};
using RequestFields = std::vector<RequestField>;

// How the key joins the sign string: portal requests append it directly
// after the last value, game-line requests as a last "&key=" pair.
enum class SignStyle { Portal, Game };

// The present pairs in byte order of their names, joined by '&', with the
// key attached. Holds the key: never log it.
std::string BuildSignString(RequestFields fields, SignStyle style, std::string_view key);

struct SignedBody {
  std::string body;     // pairs with EncodeFormValue'd values, then "&sign=" and the sign
  std::string logText;  // the same with secret values left empty and, when
                        // there is one, the sign shown as "<hidden>"
};
// The parameter string sent (after protection) in place of the key.
SignedBody BuildSignedBody(RequestFields fields, SignStyle style, std::string_view key);

// Account-service link: MD5 over statSignKey + gatewayId + account. Empty
// when neither value is known; the link then carries no sign.
std::string MakeStatLinkSign(std::string_view statSignKey, std::string_view gatewayId,
                             std::string_view account);

// Profile-completion link values: user = MakeSign(account); sign = digest
// bytes 6 to 9 of "<key>||||<user>||" as eight lower-case hex digits.
struct CompleteDataSign {
  std::string user;
  std::string sign;
};
CompleteDataSign MakeCompleteDataSign(std::string_view portalSignKey, std::string_view account);

}  // namespace tarvox
