# KVARN_SANITIZE=address,undefined  or  KVARN_SANITIZE=thread
# Applied to everything, the framework's own code included, so that reports cover the whole path.
if(KVARN_SANITIZE)
    set(_kvarn_san_flags "-fsanitize=${KVARN_SANITIZE}" -fno-omit-frame-pointer -g)
    if(KVARN_SANITIZE MATCHES "undefined")
        list(APPEND _kvarn_san_flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${_kvarn_san_flags})
    add_link_options("-fsanitize=${KVARN_SANITIZE}")
endif()

# Fuzzing instruments everything for coverage and runs it under AddressSanitizer; only the fuzz
# targets link the libFuzzer driver (cmake/Fuzz.cmake).
if(KVARN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address)
endif()
