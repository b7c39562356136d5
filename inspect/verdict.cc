/*
 * Picks one of four fixed lines from two reachability flags. The three lines for a missing path
 * are shared, so callers supply only the wording for when both work.
 */
#include "inspect/verdict.h"

namespace qv::inspect {
namespace {

constexpr std::string_view kPubOnly =
    "本机可使用公网访问；但专线域名无法访问，若需使用专线访问请检查防火墙或专线/VPN设置。\n";
constexpr std::string_view kVpcOnly =
    "本机可使用专线访问；但公网域名无法访问，若需使用公网访问请检查防火墙或其他网络设置。\n";
constexpr std::string_view kNeither =
    "本机无法使用公网或专线域名访问，请检查防火墙或咨询IT，宽带运营商，确保任一域名及端口可正常访问。\n";

std::string_view Verdict(std::string_view both, bool pub, bool vpc) {
  if (pub) return vpc ? both : kPubOnly;
  return vpc ? kVpcOnly : kNeither;
}

}  // namespace

std::string_view twoPathVerdict(bool pub, bool vpc) {
  return Verdict("本机可使用公网或专线访问。\n", pub, vpc);
}

// Any port but 80 gets the second wording.
std::string_view dataVerdict(int port, bool pub, bool vpc) {
  return Verdict(port == 80 ? "本机可使用公网或专线任一域名网络访问。\n"
                            : "本机可使用公网或专线任一域名访问。\n",
                 pub, vpc);
}

}  // namespace qv::inspect
