#pragma once
// The fixed identity of the seniority-bonus application server. The module stores these at load,
// the main form's connection names the first two, and the server object answers to them: keep the
// one copy here. Header only, so the server can use it without linking the framework.

namespace serveridentity {

// Class identifier of the server object, registry form.
inline constexpr char16_t kServerGUID[] = u"{D5E92A1A-7EEA-489F-83F8-41C5AD9A6B22}";
inline constexpr char16_t kServerName[] = u"ZNmGotra.ZNmGotraDmr";
// The server's Net form.
inline constexpr char16_t kServerGUIDNet[] = u"{25BE32A7-7B27-4629-9BA7-D44BD5072F2A}";
inline constexpr char16_t kServerNameNet[] = u"ZNmGotraBD.ZNmGotra";
inline constexpr char16_t kPublicKeyToken[] = u"7aea60339e26606c";

} // namespace serveridentity
