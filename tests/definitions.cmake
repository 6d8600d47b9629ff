# The shipped arsenal must pass the weapon checker without a single warning.
add_test(NAME definitions.shipped_arsenal COMMAND ordnivan-defs ${ORDNIVAN_STAGE})
set_tests_properties(definitions.shipped_arsenal PROPERTIES TIMEOUT 60)
