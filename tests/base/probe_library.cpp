// A DLL for the Windows loading tests: one exported function whose answer shows that the right
// file was loaded.
extern "C" __declspec(dllexport) int quorvel_probe_answer() {
    return 4711;
}
