# CPack runs this once per package, after staging qv's files: the .deb and the
# .rpm add qv-monitor's units, the script its service runs, and each its
# distribution's environment file.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(env_file etc/default/qv-monitor)
  set(QV_TEXTFILE_DIR /var/lib/prometheus/node-exporter)
  set(QV_TEXTFILE_PACKAGE "Debian's prometheus-node-exporter")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(env_file etc/sysconfig/qv-monitor)
  set(QV_TEXTFILE_DIR /var/lib/node_exporter/textfile_collector)
  set(QV_TEXTFILE_PACKAGE "Fedora's and EPEL's golang-github-prometheus-node-exporter")
else()
  return()
endif()
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
file(COPY ${CPACK_QV_SYSTEMD_SOURCE}/qv-monitor.service ${CPACK_QV_SYSTEMD_SOURCE}/qv-monitor.timer
     DESTINATION ${staged}/usr/lib/systemd/system FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${CPACK_QV_SYSTEMD_SOURCE}/qv-monitor DESTINATION ${staged}/usr/libexec/qv
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CPACK_QV_SYSTEMD_SOURCE}/qv-monitor.env.in ${staged}/${env_file} @ONLY)
