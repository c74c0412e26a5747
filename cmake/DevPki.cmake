# Development keys and certificates, made once per build tree with the openssl command:
# a root, the local service's certificate for 127.0.0.1 and localhost, and the Ed25519
# key pair that signs program bundles for the platform stand-ins.
set(HUB_DEV_PKI_DIR "${CMAKE_BINARY_DIR}/dev-pki")
find_program(OPENSSL_EXE openssl REQUIRED)
if(NOT EXISTS "${HUB_DEV_PKI_DIR}/server.pem")
  file(MAKE_DIRECTORY "${HUB_DEV_PKI_DIR}")
  file(WRITE "${HUB_DEV_PKI_DIR}/server.ext"
    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
  set(_steps
    "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out root.key"
    "req -x509 -new -key root.key -sha256 -days 3650 -subj /CN=Quenlari-Development-Root -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out root.pem"
    "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out server.key"
    "req -new -key server.key -subj /CN=127.0.0.1 -out server.csr"
    "x509 -req -in server.csr -CA root.pem -CAkey root.key -CAcreateserial -days 825 -sha256 -extfile server.ext -out server.pem"
    "genpkey -algorithm ED25519 -out signing.key"
    "pkey -in signing.key -pubout -out signing.pub")
  foreach(step IN LISTS _steps)
    separate_arguments(_args UNIX_COMMAND "${step}")
    execute_process(COMMAND ${OPENSSL_EXE} ${_args}
      WORKING_DIRECTORY "${HUB_DEV_PKI_DIR}" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "openssl ${step} failed: ${_err}")
    endif()
  endforeach()
  file(CHMOD "${HUB_DEV_PKI_DIR}/root.key" "${HUB_DEV_PKI_DIR}/server.key" "${HUB_DEV_PKI_DIR}/signing.key"
    PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
