// The hive text reader: whatever it accepts must write back to text that reads
// back to the same tree.
#include "platform/registry/HiveFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vek::registry::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseHiveToken(text.substr(0, text.find('\n')));
    DiskKey root;
    std::string token, error;
    if (!ParseHive(text, root, token, error)) return 0;
    const std::string written = SerializeHive(root, token, "");
    DiskKey again;
    std::string token2, error2;
    if (!ParseHive(written, again, token2, error2)) std::abort();
    if (SerializeHive(again, token2, "") != written) std::abort();
    return 0;
}
