// What the server's maker sets on a Korrin or an Orvale: the FFV name and the flag of its management application.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/attributes.h"
#include "kova-backend/ioctlinterface/controller.h"

namespace {

// A firmware without the command fails the call, and the name reads "N/A" all the same.
KOVA_status_t fail_ffv(KOVA_status_t status, node* property, char* value)
{
    if (status == KOVA_STATUS_NOT_SUPPORTED)
        publish(property, value, not_applicable);
    return KOVA_STATUS_FAILURE;
}

} // namespace

KOVA_status_t handle_FFVName(node* property, char* value, int operation)
{
    const Value new_name = operation == op_set ? value : "";
    if (vm_flag)
        answer_not_applicable(value);

    const ChipType chip = get_tw_type(property);
    const std::optional<Address> to = reference_address(property);
    if (chip == chip_undetermined || !to)
        return KOVA_STATUS_FAILURE;
    if (operation != op_get && operation != op_set)
        return KOVA_STATUS_SUCCESS;
    if (is_tidewell(chip))
        return operation == op_get ? publish(property, value, not_applicable)
                                   : fail(KOVA_STATUS_FFV_NOT_SUPPORTED,
                                          "Failed to configure FFVName. FFVName is not supported on this adapter.");

    MANAGE_FFV_PARAMS ffv{};
    if (operation == op_set) {
        ffv.request.wr = 1;
        ffv.request.ffv_length = sizeof ffv.request.ffv_string;
        set_fixed_text(ffv.request.ffv_string, new_name, sizeof ffv.request.ffv_string);
    }
    if (const KOVA_status_t status = ioctl_ffv_params(*to, ffv))
        return fail_ffv(status, property, value);
    if (operation == op_set)
        return KOVA_STATUS_SUCCESS;

    LOG_INFO("length = %d", ffv.response.ffv_length);
    return publish(property, value, slice(fixed_text(ffv.response.ffv_string), 0, ffv.response.ffv_length));
}

KOVA_status_t handle_Panoryx(node* property, char* value, int)
{
    if (vm_flag)
        answer_not_applicable(value);
    if (is_tidewell(get_tw_type(property)))
        return publish(property, value, not_applicable);
    const std::optional<Address> to = reference_address(property);
    if (!to)
        return KOVA_STATUS_FAILURE;

    // Without parameters the command changes nothing, and answers with the feature's state.
    SET_FEATURES_PARAMS feature{.request = {.feature = feature_management_application}};
    const KOVA_status_t status = ioctl_set_features(*to, feature);
    if (status == KOVA_STATUS_NOT_SUPPORTED)
        return publish(property, value, not_applicable);
    if (status != KOVA_STATUS_SUCCESS)
        return fail(KOVA_STATUS_SET_FEATURES_FAILED,
                    "Failed to get Panoryx parameter. Please check kova2d.log file for more information.");

    const bool on = feature.response.params.oem.ov;
    LOG_DEBUG("ov = %d", on);
    return publish(property, value, enabled_text(on));
}
