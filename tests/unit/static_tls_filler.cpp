// A library whose thread-local bytes must lie in the static TLS block (the
// initial-exec model): loaded under several names, its copies use up the
// room glibc keeps there for libraries loaded later.
extern "C" {
__attribute__((visibility("default"), tls_model("initial-exec"))) __thread char filler_bytes[512];

__attribute__((visibility("default"))) char* filler_touch() {
    filler_bytes[0] = 1;
    return filler_bytes;
}
}
