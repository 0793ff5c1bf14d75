# A fast-path kernel lives in a file named for its instruction set
# (codecs/kernels/kernel_avx2.cpp) and is compiled for that set alone; the
# kernel choice checks the processor first. A new set is one branch here.
function(kova_instruction_set_flags sources)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(flags "")
    if(name MATCHES "_ssse3$")
      set(flags -mssse3)
    elseif(name MATCHES "_avx2$")
      set(flags -mavx2)
    elseif(name MATCHES "_avx512$")
      set(flags -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mavx512vbmi2)
    endif()
    # No -mstackrealign: the kernels' entry points realign the stack once
    # (KOVA_KERNEL_ENTRY), so the functions they call need not.
    if(name MATCHES "_avx(2|512)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
      # GCC's generic tuning makes each constant from a general register
      # (mov, vmovd, vpbroadcastb), again inside loops when registers run
      # short; on 64-bit targets loading them from memory is 10 to 20 %
      # faster for quoted-printable decoding. 32-bit builds are faster as
      # they are.
      list(APPEND flags -mtune-ctrl=^inter_unit_moves_to_vec)
    endif()
    if(flags)
      # Each pass on a cache line of its own: where a walk's loops fall
      # within their lines then no longer moves with the code that comes
      # before it in the module, which swung the 32-bit DLL's decoders by
      # up to 8 % between two builds of the same code.
      list(APPEND flags -falign-functions=64)
    endif()
    if(flags AND WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
      # 64-bit Windows GCC cannot align the stack past 16 bytes, yet spills
      # 32- and 64-byte vectors with aligned moves (GCC bug 54412); the assembler
      # makes every aligned vector move an unaligned one, as fast on aligned
      # data.
      list(APPEND flags -Wa,-muse-unaligned-vector-move)
    endif()
    if(flags)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
  endforeach()
endfunction()
