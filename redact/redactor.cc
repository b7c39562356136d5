// First cut: masks the known secrets only. The rules replace it.
#include "redact/redactor.h"

namespace qv::redact {

struct Redactor::State {
  Service service;
  Known known;
  int64_t masked = 0;
};

Redactor::Redactor(Service service, Known known) : state_(std::make_unique<State>()) {
  state_->service = std::move(service);
  state_->known = std::move(known);
}
Redactor::~Redactor() = default;

std::string Redactor::Redact(std::string_view text) {
  std::string out(text);
  for (const std::string& secret : state_->known.secrets) {
    if (secret.empty()) continue;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 1)) {
      out.replace(at, secret.size(), "<secret>");
      ++state_->masked;
    }
  }
  return out;
}

std::vector<RuleUse> Redactor::Uses() const { return {RuleUse{"secret_value", state_->masked, "<secret>"}}; }

std::string Redactor::Map() const { return {}; }

}  // namespace qv::redact
