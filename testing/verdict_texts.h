// The network report's verdict lines as an operator reads them, spelled out
// once for every test that checks the report's bytes.
#pragma once

#include <string>

#include "util/ascii.h"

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

// The same in English, where the data group's two "both" lines read alike.
inline const std::string kEnBoth = "This host can connect to both the public and the private endpoints.\n";
inline const std::string kEnPubOnly =
    "This host can connect to the public endpoint but not to the private endpoint; to use the private "
    "endpoint, check the firewall and the leased line or VPN settings.\n";
inline const std::string kEnVpcOnly =
    "This host can connect to the private endpoint but not to the public endpoint; to use the public "
    "endpoint, check the firewall and other network settings.\n";
inline const std::string kEnNeither =
    "This host can connect to neither the public nor the private endpoint; check the firewall, or ask your "
    "IT department or network provider to make sure that either endpoint can be reached on its port.\n";
inline const std::string kEnTandemOk = "This host can connect to it.\n";
inline const std::string kEnTandemNo =
    "This host cannot connect to it; check the firewall, or ask your IT department or network provider to "
    "make sure the address can be reached on its port.\n";

// A verdict as the data group prints it after its lead ("Over http: "): the
// sentence goes on from the colon, so it starts small.
inline std::string AfterLead(std::string verdict) {
  verdict[0] = AsciiLower(verdict[0]);
  return verdict;
}

}  // namespace qv::testing
