# The project's shell scripts, run with fake system tools first on PATH.
add_test(NAME scripts_deps
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/test_deps.py ${PROJECT_SOURCE_DIR}/scripts/deps.sh)
set_tests_properties(scripts_deps PROPERTIES TIMEOUT 120)
