// Options the sanitizer runtimes of the test programs start from, whoever runs them (the
// test command adds its own after these).
//
// intercept_tls_get_addr=0: a module loaded with dlopen gets each thread's block of its
// thread-local storage from malloc. Watching __tls_get_addr, the runtime guesses from the
// block's offset within its page where the block begins; at some offsets it guesses wrong,
// records a nonsense range, and the leak check at exit crashes scanning it. The plug-in's
// bundle is such a module, and the framework's wrapper keeps a thread-local flag in it.
// Nothing is lost: no dynamic thread-local block of these programs holds a pointer.

extern "C"
{
    const char* __asan_default_options()
    {
        return "intercept_tls_get_addr=0";
    }

    const char* __lsan_default_options()
    {
        return "intercept_tls_get_addr=0";
    }

    const char* __tsan_default_options()
    {
        return "intercept_tls_get_addr=0";
    }
}
