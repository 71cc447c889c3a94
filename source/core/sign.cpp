#include "core/sign.h"

#include <algorithm>

#include "core/encoding.h"
#include "core/md5.h"

namespace tarvox {
namespace {

// Drops absent parameters and sorts by name. std::string compares bytes as
// unsigned, so upper-case names come before lower-case ones ("apMac" <
// "appUuid").
RequestFields Present(RequestFields fields) {
  std::erase_if(fields, [](const RequestField& f) { return !f.value; });
  std::stable_sort(fields.begin(), fields.end(),
                   [](const RequestField& a, const RequestField& b) { return a.name < b.name; });
  return fields;
}

enum class ValueForm { Raw, Encoded, Logged };

std::string JoinPairs(const RequestFields& present, ValueForm form) {
  std::string out;
  for (const RequestField& f : present) {
    if (!out.empty()) out += '&';
    out += f.name;
    out += '=';
    if (form == ValueForm::Raw) {
      out += *f.value;
    } else if (form == ValueForm::Encoded || !f.secret) {
      out += EncodeFormValue(*f.value);
    }
  }
  return out;
}

std::string AttachKey(std::string text, SignStyle style, std::string_view key) {
  if (style == SignStyle::Game) text += "&key=";
  text += key;
  return text;
}

}  // namespace

std::string BuildSignString(RequestFields fields, SignStyle style, std::string_view key) {
  return AttachKey(JoinPairs(Present(std::move(fields)), ValueForm::Raw), style, key);
}

SignedBody BuildSignedBody(RequestFields fields, SignStyle style, std::string_view key) {
  const RequestFields present = Present(std::move(fields));
  const std::string sign = MakeSign(AttachKey(JoinPairs(present, ValueForm::Raw), style, key));
  SignedBody out;
  out.body = JoinPairs(present, ValueForm::Encoded);
  out.logText = JoinPairs(present, ValueForm::Logged);
  for (std::string* text : {&out.body, &out.logText}) {
    if (!text->empty()) *text += '&';
    *text += "sign=";
  }
  out.body += sign;
  // The sign over a secret lets anyone with the site key test guesses of it
  // against the other, logged, fields: it is as telling as the secret.
  const bool carriesSecret =
      std::any_of(present.begin(), present.end(), [](const RequestField& f) { return f.secret; });
  out.logText += carriesSecret ? "<hidden>" : sign;
  return out;
}

std::string MakeStatLinkSign(std::string_view statSignKey, std::string_view gatewayId,
                             std::string_view account) {
  if (gatewayId.empty() && account.empty()) return {};
  std::string text(statSignKey);
  text += gatewayId;
  text += account;
  return MakeSign(text);
}

CompleteDataSign MakeCompleteDataSign(std::string_view portalSignKey, std::string_view account) {
  CompleteDataSign out;
  out.user = MakeSign(account);
  std::string text(portalSignKey);
  text += "||||" + out.user + "||";
  const Md5Bytes digest = Md5Digest(text);
  out.sign = Md5Hex(digest).substr(12, 8);  // bytes 6, 7, 8 and 9
  return out;
}

}  // namespace tarvox
