# The conversations map's gender-recording table: each sound's variant for a
# male (column 1) and a female (column 2) speaker.
columns 3
row "shop_greet" "shop_greet_m" "shop_greet_f"
row "shop_bribed" "shop_bribed_m" "shop_bribed_f"
row "stretch" "stretch_m"
