// A library with a dynamic TLS block of 24 bytes (as libLLVM's, which Mesa's
// software GL driver loads): the program that opens it reaches the block
// through __tls_get_addr, and glibc mallocs it at that first reach.

namespace {
__thread long s_words[3];
}  // namespace

extern "C" __attribute__((visibility("default"))) void* vuDynamicTlsBlock() { return s_words; }
