// What a comment of the job tells markglean: a page begins, or data that
// the job reads from itself follows the comment's line.
#ifndef MARKGLEAN_COMMENTS_H
#define MARKGLEAN_COMMENTS_H

#include <cstdint>
#include <span>

struct CommentSays {
  bool page = false;            // "%%Page:"
  std::uint64_t announced = 0;  // "%%BeginData: n [type [Bytes|Lines]]", "%%BeginBinary: n"
  bool lines = false;           // the n announced are lines, not bytes
  // +1 where a document the job embeds, or data, begins
  // (%%BeginDocument, %%BeginData, %%BeginBinary), -1 where it ends.
  int nesting = 0;
};

// Reads a comment from its "%", or its first bytes when it is longer than
// the scanner holds.
CommentSays ReadComment(std::span<const std::uint8_t> comment);

#endif
