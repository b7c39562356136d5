// The network report's verdict lines as an operator reads them, spelled out
// once for every test that checks the report's bytes.
#pragma once

#include <string>

namespace qv::testing {

inline const std::string kBoth = "本机可使用公网或专线访问。\n";
inline const std::string kBoth80 = "本机可使用公网或专线任一域名网络访问。\n";
inline const std::string kBoth443 = "本机可使用公网或专线任一域名访问。\n";
inline const std::string kPubOnly =
    "本机可使用公网访问；但专线域名无法访问，若需使用专线访问请检查防火墙或专线/VPN设置。\n";
inline const std::string kVpcOnly =
    "本机可使用专线访问；但公网域名无法访问，若需使用公网访问请检查防火墙或其他网络设置。\n";
inline const std::string kNeither =
    "本机无法使用公网或专线域名访问，请检查防火墙或咨询IT，宽带运营商，确保任一域名及端口可正常访问。\n";
inline const std::string kTandemOk = "本机可正常访问。\n";
inline const std::string kTandemNo =
    "本机无法使访问，请检查防火墙或咨询IT，宽带运营商，确保对应地址及端口可正常访问。\n";

}  // namespace qv::testing
