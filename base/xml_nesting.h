// How deeply the elements of an XML text nest, found by a flat scan before
// any parser sees the text. The readers of outside XML files (the parameter
// store's device files, the properties DLL's records) refuse a document
// nested deeper than their flat formats allow, because the XML parser
// descends one level of the call stack per element.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xmlscan {

// Far deeper than any of our formats (a few levels) and far below what the
// parser's recursion can take on the smallest thread stack.
inline constexpr std::size_t kMaxDepth = 64;

// True when no element of the text lies more than maxDepth elements deep.
// Elements are counted as the parser tells them (a '<' followed by a letter,
// '_' or a byte above 126); comments, CDATA, declarations, processing
// instructions and quoted attribute values are skipped.
bool NestingWithin(std::string_view text, std::size_t maxDepth = kMaxDepth);

// The same for a file, read whole; false when it cannot be read.
bool FileNestingWithin(const std::string& path, std::size_t maxDepth = kMaxDepth);

}  // namespace xmlscan
