#pragma once
// A lower layer's class, and a brace in a comment and a string that must not count: }
namespace low {
struct Thing {
    const char* text = "namespace high { }";
};
} // namespace low
