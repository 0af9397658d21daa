#pragma once
// A structure-aware mutator for the SOAP and WS-Discovery harnesses: it edits the element tree
// (names that the readers look for, repeated and dropped elements, values at the edges of what
// the readers accept, deeper nesting) so that mutants stay XML that reaches the readers' logic,
// and leaves the rest to libFuzzer's byte mutations.
#include <cstddef>
#include <cstdint>

namespace fuzzxml {

// Mutates data[0..size) in place (up to maxSize bytes) and returns the new size, as
// LLVMFuzzerCustomMutator does.
size_t mutate(uint8_t* data, size_t size, size_t maxSize, unsigned seed);

}  // namespace fuzzxml
