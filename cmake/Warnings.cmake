# Warnings on for every target of the project; errors in CI.
add_compile_options(-Wall -Wextra)
if(TESSERA_WERROR)
    add_compile_options(-Werror)
endif()
