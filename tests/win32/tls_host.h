// What the TLS test host's two sides share: the transaction the child
// sends, and how it reports.
#pragma once

inline constexpr char kTlsData[] = "hello tls";
// A child's exit status at and above this: the host itself went wrong.
inline constexpr int kChildFailed = 0x10000;
