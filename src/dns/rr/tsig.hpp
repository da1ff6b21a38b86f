// TSIG algorithms (placeholder: only the enumeration, until the TSIG record
// data module lands).
#pragma once

namespace dns::tsig {
enum class algorithm { SHA1, SHA224, SHA256, SHA384, SHA512 };
}
