# Native test builds run under AddressSanitizer (with its leak checker) and UBSan; any report aborts.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
