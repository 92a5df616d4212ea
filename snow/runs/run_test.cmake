# cmake -DRUN=SCRIPT ... -P run_test.cmake: runs one run test's script and, when it passed, removes
# the copies of the sample cabinet it made (66 MB each); a failed run keeps them to be looked at.
set(run_dir ${DIR})
include(${RUN})
file(GLOB copies LIST_DIRECTORIES true ${run_dir}/cabinet ${run_dir}/*/cabinet)
file(REMOVE_RECURSE ${copies})
